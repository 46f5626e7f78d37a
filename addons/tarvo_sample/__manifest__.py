{
    "name": "Tarvo Sample",
    "version": "17.0.1.0.3",
    "category": "Hidden",
    "summary": "Sample model showing how tarvo_base defines fields and methods",
    "author": "Tarvo",
    "license": "LGPL-3",
    "depends": ["base"],
    "external_dependencies": {"python": ["tarvo_base"]},
    "data": ["security/ir.model.access.csv"],
}
