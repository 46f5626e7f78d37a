ecomm_batch_id = fields.Char("Batch Id from API call", required=False)
attrs["ecomm_batch_id"] = ecomm_batch_id
is_shipping_label = fields.Boolean("Is Shipping Label", required=False)
attrs["is_shipping_label"] = is_shipping_label
