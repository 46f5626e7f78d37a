from odoo import api, fields, models


class SaleOrderLine(models.Model):
    _name = "sale.order.line"
    _description = "Sales Order Line"
    _rec_names_search = ["name", "order_id.name"]
    _order = "order_id, sequence, id"

    order_id = fields.Many2one(
        comodel_name="sale.order",
        string="Order Reference",
        required=True,
        ondelete="cascade",
        index=True,
        copy=False,
    )
    sequence = fields.Integer(string="Sequence", default=10)

    company_id = fields.Many2one(
        "res.company", related="order_id.company_id", store=True, index=True
    )
    order_partner_id = fields.Many2one(
        "res.partner", related="order_id.partner_id", string="Customer", store=True, index=True
    )
    salesman_id = fields.Many2one(
        "res.users", related="order_id.user_id", string="Salesperson", store=True
    )
    state = fields.Selection(
        related="order_id.state", string="Order Status", copy=False, store=True
    )

    currency_id = fields.Many2one(
        "res.currency",
        related="order_id.currency_id",
        depends=["order_id.currency_id"],
        store=True,
    )

    display_type = fields.Selection(
        selection=[
            ("line_section", "Section"),
            ("line_note", "Note"),
        ],
        default=False,
    )

    product_id = fields.Many2one(
        comodel_name="product.product",
        string="Product",
        change_default=True,
        ondelete="restrict",
        index="btree_not_null",
        domain="[('sale_ok', '=', True)]",
    )
    product_template_id = fields.Many2one(
        string="Product Template",
        comodel_name="product.template",
        related="product_id.product_tmpl_id",
    )
    name = fields.Text(string="Description", required=True)
    product_uom_qty = fields.Float(
        string="Quantity", digits="Product Unit of Measure", default=1.0, required=True
    )
    product_uom = fields.Many2one(
        comodel_name="uom.uom", string="Unit of Measure", ondelete="restrict"
    )
    price_unit = fields.Float(
        string="Unit Price", digits="Product Price", required=True, default=0.0
    )
    discount = fields.Float(string="Discount (%)", digits="Discount")
    price_subtotal = fields.Monetary(string="Subtotal", compute="_compute_amount", store=True)
    price_tax = fields.Monetary(string="Total Tax", compute="_compute_amount", store=True)
    price_total = fields.Monetary(string="Total", compute="_compute_amount", store=True)
    customer_lead = fields.Float(
        string="Lead Time",
        default=0.0,
        help="Number of days between the order confirmation and the shipping of the products to "
        "the customer",
    )
    qty_delivered_method = fields.Selection(
        selection=[
            ("manual", "Manual"),
            ("analytic", "Analytic From Expenses"),
        ],
        string="Method to update delivered qty",
        compute="_compute_qty_delivered_method",
        store=True,
    )
    qty_delivered = fields.Float(
        string="Delivery Quantity",
        compute="_compute_qty_delivered",
        store=True,
        readonly=False,
        copy=False,
        digits="Product Unit of Measure",
        default=0.0,
    )

    @api.depends("product_uom_qty", "discount", "price_unit")
    def _compute_amount(self):
        for line in self:
            subtotal = line.product_uom_qty * line.price_unit * (1 - (line.discount or 0.0) / 100.0)
            line.price_subtotal = subtotal
            line.price_tax = 0.0
            line.price_total = subtotal

    @api.depends("product_id")
    def _compute_qty_delivered_method(self):
        """How the delivered quantity is known; stock and other apps add their own ways."""
        for line in self:
            line.qty_delivered_method = "manual"

    @api.depends("qty_delivered_method")
    def _compute_qty_delivered(self):
        """Lines delivered by hand keep the quantity written on them."""
        for line in self:
            if line.qty_delivered_method == "manual":
                line.qty_delivered = line.qty_delivered or 0.0

    @api.model_create_multi
    def create(self, vals_list):
        vals_list = [dict(vals) for vals in vals_list]
        for vals in vals_list:
            if vals.get("display_type"):
                vals.update(product_id=False, price_unit=0, product_uom_qty=0, product_uom=False)
            else:
                self._complete_product_values(vals)
        return super().create(vals_list)

    @api.model
    def _complete_product_values(self, vals):
        """A line given only its product takes the description, unit and price from it."""
        product = self.env["product.product"].browse(vals.get("product_id"))
        if not product:
            return
        if not vals.get("name"):
            vals["name"] = product.get_product_multiline_description_sale()
        if not vals.get("product_uom"):
            vals["product_uom"] = product.uom_id.id
        if "price_unit" not in vals:
            order = self.env["sale.order"].browse(vals.get("order_id"))
            quantity = vals.get("product_uom_qty", 1.0)
            uom = self.env["uom.uom"].browse(vals["product_uom"])
            if order.pricelist_id:
                vals["price_unit"] = order.pricelist_id._get_product_price(
                    product, quantity, uom=uom
                )
            else:
                vals["price_unit"] = product.uom_id._compute_price(product.lst_price, uom)
