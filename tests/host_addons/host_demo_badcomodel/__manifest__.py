{"name": "Relation to an unknown model", "depends": ["base"], "license": "LGPL-3"}
