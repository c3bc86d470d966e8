object StartupForm: TStartupForm
  Left = 192
  Top = 124
  Width = 610
  Height = 465
  Caption = 'Start-up'
  Color = clBtnFace
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  object Panel1: TPanel
    Height = 25
    Align = alBottom
    BevelOuter = bvNone
    object Button1: TButton
      Width = 594
      Height = 25
      Anchors = [akLeft, akTop, akRight, akBottom]
      Caption = 'Button'
    end
  end
end
