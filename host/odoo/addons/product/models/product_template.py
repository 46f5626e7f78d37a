from odoo import _, api, fields, models


class ProductTemplate(models.Model):
    _name = "product.template"
    _description = "Product"
    _order = "priority desc, name"

    def _get_default_category_id(self):
        return self.env.ref("product.product_category_all")

    def _get_default_uom_id(self):
        return self.env.ref("uom.product_uom_unit")

    name = fields.Char("Name", index="trigram", required=True, translate=True)
    sequence = fields.Integer(
        "Sequence", default=1, help="Gives the sequence order when displaying a product list"
    )
    description = fields.Text("Description", translate=True)
    description_sale = fields.Text(
        "Sales Description",
        translate=True,
        help="A description of the Product that you want to communicate to your customers. "
        "This description will be copied to every Sales Order, Delivery Order and Customer "
        "Invoice/Credit Note",
    )
    detailed_type = fields.Selection(
        [("consu", "Consumable"), ("service", "Service")],
        string="Product Type",
        default="consu",
        required=True,
        help="A storable product is a product for which you manage stock. The Inventory app has "
        "to be installed.\n"
        "A consumable product is a product for which stock is not managed.\n"
        "A service is a non-material product you provide.",
    )
    type = fields.Selection(
        [("consu", "Consumable"), ("service", "Service")],
        string="Type",
        default="consu",
        required=True,
    )
    categ_id = fields.Many2one(
        "product.category",
        "Product Category",
        change_default=True,
        default=_get_default_category_id,
        required=True,
    )
    currency_id = fields.Many2one("res.currency", "Currency", compute="_compute_currency_id")
    list_price = fields.Float(
        "Sales Price",
        default=1.0,
        digits="Product Price",
        help="Price at which the product is sold to customers.",
    )
    standard_price = fields.Float(
        "Cost",
        compute="_compute_standard_price",
        inverse="_set_standard_price",
        digits="Product Price",
        help="Value of the product (automatically computed in AVCO).",
    )
    volume = fields.Float(
        "Volume", compute="_compute_volume", inverse="_set_volume", digits="Volume", store=True
    )
    volume_uom_name = fields.Char(
        string="Volume unit of measure label", compute="_compute_volume_uom_name"
    )
    weight = fields.Float(
        "Weight",
        compute="_compute_weight",
        digits="Stock Weight",
        inverse="_set_weight",
        store=True,
    )
    weight_uom_name = fields.Char(
        string="Weight unit of measure label", compute="_compute_weight_uom_name"
    )
    sale_ok = fields.Boolean("Can be Sold", default=True)
    purchase_ok = fields.Boolean("Can be Purchased", default=True)
    uom_id = fields.Many2one(
        "uom.uom",
        "Unit of Measure",
        default=_get_default_uom_id,
        required=True,
        help="Default unit of measure used for all stock operations.",
    )
    uom_name = fields.Char(string="Unit of Measure Name", related="uom_id.name", readonly=True)
    uom_po_id = fields.Many2one(
        "uom.uom",
        "Purchase UoM",
        default=_get_default_uom_id,
        required=True,
        help="Default unit of measure used for purchase orders. "
        "It must be in the same category as the default unit of measure.",
    )
    company_id = fields.Many2one("res.company", "Company", index=True)
    active = fields.Boolean(
        "Active",
        default=True,
        help="If unchecked, it will allow you to hide the product without removing it.",
    )
    color = fields.Integer("Color Index")
    priority = fields.Selection(
        [
            ("0", "Normal"),
            ("1", "Favorite"),
        ],
        default="0",
        string="Favorite",
    )

    product_variant_ids = fields.One2many(
        "product.product", "product_tmpl_id", "Products", required=True
    )
    product_variant_id = fields.Many2one(
        "product.product", "Product", compute="_compute_product_variant_id"
    )
    product_variant_count = fields.Integer(
        "# Product Variants", compute="_compute_product_variant_count"
    )
    is_product_variant = fields.Boolean(compute="_compute_is_product_variant")

    barcode = fields.Char("Barcode", compute="_compute_barcode", inverse="_set_barcode")
    default_code = fields.Char(
        "Internal Reference",
        compute="_compute_default_code",
        inverse="_set_default_code",
        store=True,
    )

    @api.depends("company_id")
    def _compute_currency_id(self):
        main_company = self.env.company
        for template in self:
            template.currency_id = (template.company_id or main_company).currency_id

    def _compute_is_product_variant(self):
        self.is_product_variant = False

    @api.depends("product_variant_ids")
    def _compute_product_variant_id(self):
        for template in self:
            template.product_variant_id = template.product_variant_ids[:1].id

    @api.depends("product_variant_ids")
    def _compute_product_variant_count(self):
        for template in self:
            template.product_variant_count = len(template.product_variant_ids)

    # Fields shared with the variants: a template shows its single variant's value and
    # writes through to it; with several variants the value lives on each variant only.
    def _compute_template_field_from_variant_field(self, fname, default=False):
        for template in self:
            variants = template.product_variant_ids
            template[fname] = variants[fname] if len(variants) == 1 else default

    def _set_product_variant_field(self, fname):
        for template in self:
            if len(template.product_variant_ids) == 1:
                template.product_variant_ids[fname] = template[fname]

    @api.depends("product_variant_ids.barcode")
    def _compute_barcode(self):
        self._compute_template_field_from_variant_field("barcode")

    def _set_barcode(self):
        self._set_product_variant_field("barcode")

    @api.depends("product_variant_ids.default_code")
    def _compute_default_code(self):
        self._compute_template_field_from_variant_field("default_code")

    def _set_default_code(self):
        self._set_product_variant_field("default_code")

    @api.depends("product_variant_ids.standard_price")
    def _compute_standard_price(self):
        self._compute_template_field_from_variant_field("standard_price", default=0.0)

    def _set_standard_price(self):
        self._set_product_variant_field("standard_price")

    @api.depends("product_variant_ids.volume")
    def _compute_volume(self):
        self._compute_template_field_from_variant_field("volume", default=0.0)

    def _set_volume(self):
        self._set_product_variant_field("volume")

    @api.depends("product_variant_ids.weight")
    def _compute_weight(self):
        self._compute_template_field_from_variant_field("weight", default=0.0)

    def _set_weight(self):
        self._set_product_variant_field("weight")

    def _compute_weight_uom_name(self):
        self.weight_uom_name = self._get_weight_uom_name_from_ir_config_parameter()

    def _compute_volume_uom_name(self):
        self.volume_uom_name = self._get_volume_uom_name_from_ir_config_parameter()

    @api.depends("name", "default_code")
    def _compute_display_name(self):
        for template in self:
            prefix = "[%s] " % template.default_code if template.default_code else ""
            template.display_name = "%s%s" % (prefix, template.name or "")

    # Units of the weight, length and volume fields, chosen in the general settings.
    @api.model
    def _get_weight_uom_id_from_ir_config_parameter(self):
        in_lbs = self.env["ir.config_parameter"].sudo().get_param("product.weight_in_lbs")
        if in_lbs == "1":
            return self.env.ref("uom.product_uom_lb")
        return self.env.ref("uom.product_uom_kgm")

    @api.model
    def _get_length_uom_id_from_ir_config_parameter(self):
        in_feet = self.env["ir.config_parameter"].sudo().get_param("product.volume_in_cubic_feet")
        if in_feet == "1":
            return self.env.ref("uom.product_uom_foot")
        return self.env.ref("uom.product_uom_meter")

    @api.model
    def _get_volume_uom_id_from_ir_config_parameter(self):
        in_cubic_feet = (
            self.env["ir.config_parameter"].sudo().get_param("product.volume_in_cubic_feet")
        )
        if in_cubic_feet == "1":
            return self.env.ref("uom.product_uom_cubic_foot")
        return self.env.ref("uom.product_uom_cubic_meter")

    @api.model
    def _get_weight_uom_name_from_ir_config_parameter(self):
        return self._get_weight_uom_id_from_ir_config_parameter().display_name

    @api.model
    def _get_length_uom_name_from_ir_config_parameter(self):
        return self._get_length_uom_id_from_ir_config_parameter().display_name

    @api.model
    def _get_volume_uom_name_from_ir_config_parameter(self):
        return self._get_volume_uom_id_from_ir_config_parameter().display_name

    @api.model
    def _get_related_fields_variant_template(self):
        """Fields stored on the variant that a template created with them hands over to it."""
        return ["barcode", "default_code", "standard_price", "volume", "weight"]

    def _sanitize_vals(self, vals):
        """Keep ``type`` and ``detailed_type`` in step whichever of the two the caller gave."""
        if (
            "type" in vals
            and "detailed_type" not in vals
            and vals["type"] not in self.mapped("type")
        ):
            vals["detailed_type"] = vals["type"]
        if "detailed_type" in vals and "type" not in vals:
            vals["type"] = self._detailed_type_mapping().get(
                vals["detailed_type"], vals["detailed_type"]
            )

    def _detailed_type_mapping(self):
        return {}

    @api.model_create_multi
    def create(self, vals_list):
        vals_list = [dict(vals) for vals in vals_list]
        for vals in vals_list:
            self._sanitize_vals(vals)
        templates = super().create(vals_list)
        if "create_product_product" not in self.env.context:
            templates._create_variant_ids()

        # The variant did not exist yet when the template's values were stored, so the
        # values that belong to it are written again now that it does.
        for template, vals in zip(templates, vals_list, strict=True):
            related_vals = {}
            for field_name in self._get_related_fields_variant_template():
                if vals.get(field_name):
                    related_vals[field_name] = vals[field_name]
            if related_vals:
                template.write(related_vals)
        return templates

    def write(self, vals):
        vals = dict(vals)
        self._sanitize_vals(vals)
        res = super().write(vals)
        if "active" in vals and not vals.get("active"):
            self.with_context(active_test=False).mapped("product_variant_ids").write(
                {"active": False}
            )
        return res

    def copy(self, default=None):
        self.ensure_one()
        default = dict(default or {})
        if "name" not in default:
            default["name"] = _("%s (copy)", self.name)
        return super().copy(default=default)

    def _create_variant_ids(self):
        """Give every template without a variant its single variant (no attributes here)."""
        Product = self.env["product.product"]
        missing = self.filtered(
            lambda template: not template.with_context(active_test=False).product_variant_ids
        )
        if missing:
            Product.create([{"product_tmpl_id": template.id} for template in missing])
        return True
