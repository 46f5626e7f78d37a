{
    "name": "Host demo B",
    "depends": ["host_demo_a"],
    "data": ["security/ir.model.access.csv", "views/item_views.xml"],
    "license": "LGPL-3",
}
