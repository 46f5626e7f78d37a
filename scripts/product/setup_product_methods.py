@api.model
def create(self, vals):
    res = super(cls, self).create(vals)
    if vals.get("weight_configure"):
        res.product_tmpl_id.update_weight()
        weight = res.product_tmpl_id.weight
        res.weight = weight
    return res


setattr(cls, "create", create)
