{
    "name": "Base",
    "version": "17.0.1.3",
    "category": "Hidden",
    "summary": "Partners, users, groups, companies and the technical models every add-on relies on",
    "depends": [],
    "data": [
        "data/base_data.xml",
        "security/base_groups.xml",
        "data/base_users.xml",
        "security/ir.model.access.csv",
        "views/ir_attachment_views.xml",
    ],
    "installable": True,
    "license": "LGPL-3",
}
