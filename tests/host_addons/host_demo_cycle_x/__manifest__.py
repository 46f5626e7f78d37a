{"name": "Cycle X", "depends": ["host_demo_cycle_y"], "license": "LGPL-3"}
