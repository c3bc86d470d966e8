object BrokenForm: TBrokenForm
  Caption = 'Broken'
  object Button1: TButton
    Caption = 'no end'
