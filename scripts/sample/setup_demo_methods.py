@api.depends("value")
def _value_pc(self):
    for record in self:
        record.value2 = float(record.value) / 100


setattr(cls, "_value_pc", _value_pc)
