object F: TFuzzForm
  Caption = 'It''s'#33
  object Panel1: TPanel
    Align = alBottom
    object Button1: TButton
      Anchors = [akLeft, akTop]
      OnClick = Button1Click
    end
  end
  object DataSource1: TDataSource
    DataSet = ClientDataSet1
  end
  object ClientDataSet1: TClientDataSet
    Aggregates = <>
    Data = {0A0B}
  end
end
