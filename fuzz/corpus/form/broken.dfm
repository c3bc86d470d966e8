object F: TFuzzForm
  object Button1: TButton
    Caption = 'x
