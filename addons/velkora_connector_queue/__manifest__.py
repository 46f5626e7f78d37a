{
    "name": "Velkora Connector on the Job Queue",
    "version": "17.0.1.1.0",
    "category": "Sales/Sales",
    "summary": "Runs the Velkora channels' import, stock and tracking work as queue jobs",
    "author": "Tarvo",
    "license": "LGPL-3",
    "depends": ["velkora_connector", "queue_job"],
    "data": [
        "data/queue_job_data.xml",
        "views/multi_channel_sale_views.xml",
    ],
    "auto_install": True,
}
