template_id = fields.Many2one("product.template", "product")
attrs["template_id"] = template_id
connector_id = fields.Many2one("velkora.connector", "Connector")
attrs["connector_id"] = connector_id
connector_type = fields.Selection(
    related="connector_id.connector_type", string="Connector Type", store=True
)
attrs["connector_type"] = connector_type
template_sku = fields.Char("Odoo SKU", related="template_id.default_code")
attrs["template_sku"] = template_sku
connector_sku = fields.Char("Connector SKU")
attrs["connector_sku"] = connector_sku
