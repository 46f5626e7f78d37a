{
    "name": "Host demo A",
    "depends": ["base"],
    "data": ["security/ir.model.access.csv", "views/item_views.xml", "data/item_cron.xml"],
    "license": "LGPL-3",
}
