connector_id = fields.Many2one("velkora.connector")
attrs["connector_id"] = connector_id
ecomm_batch_id = fields.Char("Batch Id from API call", required=False)
attrs["ecomm_batch_id"] = ecomm_batch_id
