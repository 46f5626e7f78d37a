velkora_order_source = fields.Char("Order Source")
attrs["velkora_order_source"] = velkora_order_source
velkora_source = fields.Char("Source")
attrs["velkora_source"] = velkora_source
velkora_api_user = fields.Char("API User")
attrs["velkora_api_user"] = velkora_api_user
velkora_api_key = fields.Char("API Key", groups="base.group_system")
attrs["velkora_api_key"] = velkora_api_key
