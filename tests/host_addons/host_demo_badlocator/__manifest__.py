{
    "name": "Locator matching nothing",
    "depends": ["host_demo_a"],
    "data": ["view.xml"],
    "license": "LGPL-3",
}
