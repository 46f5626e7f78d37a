{"name": "Model without access rules", "depends": ["base"], "license": "LGPL-3"}
