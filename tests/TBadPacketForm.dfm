object BadPacketForm: TBadPacketForm
  object ClientDataSet1: TClientDataSet
    Active = True
    Data = {080000009619000001000000}
  end
end
