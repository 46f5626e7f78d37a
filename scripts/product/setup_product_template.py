sku_ids = fields.One2many("product.template.sku", "template_id", "Connector SKU's")
attrs["sku_ids"] = sku_ids
length = fields.Float("Length", digits="Length")
attrs["length"] = length
height = fields.Float("Height", digits="Height")
attrs["height"] = height
width = fields.Float("Width", digits="Width")
attrs["width"] = width
weight_configure = fields.Float(string="Weight Configuration")
attrs["weight_configure"] = weight_configure
lenth_configure = fields.Float(string="Lenth Configuration")
attrs["lenth_configure"] = lenth_configure
height_configure = fields.Float(string="Height Configuration")
attrs["height_configure"] = height_configure
width_configure = fields.Float(string="Width Configuration")
attrs["width_configure"] = width_configure
volume_uom_id = fields.Many2one("uom.uom", string="Volume UOM", compute="_compute_volume_uom")
attrs["volume_uom_id"] = volume_uom_id
inch_uom_id = fields.Many2one("uom.uom", string="Inch UOM", compute="_compute_inch_uom")
attrs["inch_uom_id"] = inch_uom_id


def default_dim_uom(self):
    return self.env["uom.uom"].search([("name", "=", "m")], limit=1).name


dimension_uom = fields.Char(string="Dim. UOM", default=default_dim_uom)
attrs["dimension_uom"] = dimension_uom
