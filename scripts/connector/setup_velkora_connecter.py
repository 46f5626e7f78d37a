connector_name = fields.Char(string="Connector Name", required=True)
attrs["connector_name"] = connector_name
connector_type = fields.Selection(
    string="Connector Type",
    selection=[
        ("none", "None"),
        ("aki", "AKI"),
        ("amazon", "Amazon"),
        ("amendolaro", "Amendolaro Gift & Home Boutique"),
        ("bedbathbeyond", "Bed Bath & Beyond"),
        ("benzara", "Benzara"),
        ("cymax", "Cymax"),
        ("ebay", "eBay"),
        ("gwg", "GwG"),
        ("hayneedle", "Hayneedle"),
        ("homeshoppingmalls", "Home Shopping Malls"),
        ("houzzseller", "Houzz Seller"),
        ("houzzvendor", "Houzz Vendor"),
        ("hsn", "HSN"),
        ("Janala-bay", "Janala-Bay Area Patio"),
        ("kartit", "KART IT"),
        ("kroger", "Kroger"),
        ("Lnt-linen", "LNT-Linen N Things"),
        ("lowes", "Lowe's"),
        ("newegg", "Newegg"),
        ("neweggbusiness", "Newegg Business"),
        ("oskarhuber", "Oskar Huber Furniture"),
        ("overstock", "Overstock"),
        ("pier1", "Pier 1"),
        ("renelectronics", "Ren Electronics"),
        ("sears", "Sears"),
        ("shophq", "ShopHQ"),
        ("shopify", "Shopify"),
        ("shoplc", "ShopLC"),
        ("untilgone", "UntilGone"),
        ("virventures", "VirVentures"),
        ("walmart", "Walmart"),
        ("wayfair", "Wayfair"),
    ],
    default="none",
    required=True,
)
attrs["connector_type"] = connector_type
description = fields.Char(string="Description")
attrs["description"] = description
authenticated = fields.Boolean(string="Authenticated")
attrs["authenticated"] = authenticated
auth_message = fields.Char(string="Auth Message")
attrs["auth_message"] = auth_message
partner_id = fields.Many2one("res.partner", string="Partner")
attrs["partner_id"] = partner_id
