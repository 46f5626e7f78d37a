{
    "name": "Tarvo Sample",
    "version": "17.0.1.0.3",
    "category": "Hidden",
    "summary": "Sample model showing how tarvo_base defines fields and methods",
    "description": """
A demonstration model with a stored computed field, defined through tarvo_base.
Kept in an add-on of its own so that it never reaches a production database
unless installed on purpose. Loads only on a Python 3.11 server.
""",
    "license": "LGPL-3",
    "depends": ["base"],
    "external_dependencies": {"python": ["tarvo_base"]},
    "data": ["security/ir.model.access.csv"],
    "installable": True,
    "application": False,
}
