{"name": "Cycle Y", "depends": ["host_demo_cycle_x"], "license": "LGPL-3"}
