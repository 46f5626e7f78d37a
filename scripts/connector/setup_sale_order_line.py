reference = fields.Char(string="Internal Reference", copy=False)
attrs["reference"] = reference
