{
    "name": "Inventory",
    "version": "1.1",
    "summary": "Manage your stock and logistics activities",
    "category": "Inventory/Inventory",
    "depends": ["product"],
    "description": "",
    "data": [
        "security/stock_security.xml",
        "security/ir.model.access.csv",
        "data/ir_sequence_data.xml",
        "data/stock_data.xml",
        "views/stock_picking_views.xml",
    ],
    "installable": True,
    "application": True,
    "license": "LGPL-3",
}
