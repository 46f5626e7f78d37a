{
    "name": "Sales Teams",
    "version": "1.1",
    "category": "Sales/Sales",
    "summary": "Sales Teams",
    "description": """
Using this application you can manage Sales Teams with CRM and/or Sales
=======================================================================
 """,
    "depends": ["base"],
    "data": [
        "security/sales_team_security.xml",
        "security/ir.model.access.csv",
        "data/crm_team_data.xml",
    ],
    "installable": True,
    "license": "LGPL-3",
}
