{
    "name": "Velkora Connector on the Job Queue",
    "version": "17.0.1.0.0",
    "category": "Sales/Sales",
    "summary": "Runs the Velkora channels' import, stock and tracking work as queue jobs",
    "description": """
With OCA's queue_job installed, the scheduled import of a Velkora channel
enqueues one job per window of pages, the stock export one job per batch of
product mappings and the tracking upload one job per group of orders, on the
queue channels root.velkora.import, root.velkora.stock and
root.velkora.tracking. Each job works in its own transaction; the work itself
is guarded in the database, so that two workers never import the same hub
order twice nor push the same products at the same time. Passing hub faults
postpone a job, refusals fail it with their reason. When a channel's jobs wait
longer than the configured limit for the job runner, the channel shows it and
the scheduled jobs do the work themselves.
""",
    "license": "LGPL-3",
    "depends": ["velkora_connector", "queue_job"],
    "data": [
        "data/queue_job_data.xml",
        "views/multi_channel_sale_views.xml",
    ],
    "installable": True,
    "auto_install": True,
    "application": False,
}
