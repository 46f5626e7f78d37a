name = fields.Char()
attrs["name"] = name
value = fields.Integer()
attrs["value"] = value
value2 = fields.Float(compute="_value_pc", store=True)
attrs["value2"] = value2
description = fields.Text()
attrs["description"] = description
