from odoo import fields, models


class DeliveryCarrier(models.Model):
    _name = "delivery.carrier"
    _description = "Shipping Methods"
    _order = "sequence, id"

    name = fields.Char("Delivery Method", required=True, translate=True)
    active = fields.Boolean(default=True)
    sequence = fields.Integer(help="Determine the display order", default=10)
    delivery_type = fields.Selection(
        [("base_on_rule", "Based on Rules"), ("fixed", "Fixed Price")],
        string="Provider",
        default="fixed",
        required=True,
    )
    integration_level = fields.Selection(
        [("rate", "Get Rate"), ("rate_and_ship", "Get Rate and Create Shipment")],
        string="Integration Level",
        default="rate_and_ship",
        help="Action while validating Delivery Orders",
    )
    prod_environment = fields.Boolean(
        "Environment", help="Set to True if your credentials are certified for production."
    )
    company_id = fields.Many2one("res.company", string="Company")
    product_id = fields.Many2one(
        "product.product", string="Delivery Product", required=True, ondelete="restrict"
    )
    tracking_url = fields.Char(
        string="Tracking Link",
        help="This option adds a link for the customer in the portal to track their package "
        "easily. "
        "Use <shipmenttrackingnumber> as a placeholder in your URL.",
    )
    fixed_price = fields.Float(string="Fixed Price", digits="Product Price")
    free_over = fields.Boolean(
        "Free if order amount is above",
        default=False,
        help="If the order total amount (shipping excluded) is above or equal to this value, "
        "the customer benefits from a free shipping",
    )
    amount = fields.Float(
        string="Amount",
        help="Amount of the order to benefit from a free shipping, expressed in the company "
        "currency",
    )

    def get_tracking_link(self, picking):
        """Address where the customer follows the parcel of ``picking``."""
        self.ensure_one()
        if self.tracking_url and picking.carrier_tracking_ref:
            return self.tracking_url.replace(
                "<shipmenttrackingnumber>", picking.carrier_tracking_ref
            )
        return False
