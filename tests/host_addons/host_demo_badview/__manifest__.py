{
    "name": "View naming a missing field",
    "depends": ["host_demo_a"],
    "data": ["view.xml"],
    "license": "LGPL-3",
}
