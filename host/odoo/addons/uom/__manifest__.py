{
    "name": "Units of measure",
    "version": "1.0",
    "category": "Sales/Sales",
    "depends": ["base"],
    "description": """
This is the module for managing units of measure.
=================================================
""",
    "data": [
        "security/uom_security.xml",
        "security/ir.model.access.csv",
        "data/uom_data.xml",
    ],
    "installable": True,
    "license": "LGPL-3",
}
