ecomm_batch_id = fields.Char("Batch Id from API call", required=False)
attrs["ecomm_batch_id"] = ecomm_batch_id
