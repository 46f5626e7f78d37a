"""The values of a Velkora channel record that reads a local hub, for tests, demos and benches."""

# The sale settings an order import hands its orders, each as (field, model, record name).
SALE_SETTINGS = (
    ("payment_term_id", "account.payment.term", "Immediate"),
    ("crm_team_id", "crm.team", "Web Sales"),
    ("pricelist_name", "product.pricelist", "Web Prices"),
)


def channel_values(env, hub, name, *, sale_settings=True, **overrides):
    """Values that create a Velkora channel ``name`` on ``env["multi.channel.sale"]``.

    The channel reads ``hub``'s first order source with the hub's user and key, in
    production, 100 orders a page, its times in UTC. With ``sale_settings`` a payment
    term, a sales team and a pricelist are created for the ones ``overrides`` do not
    name. ``overrides`` replace or add values.
    """
    values = {
        "name": name,
        "channel": "velkora",
        "environment": "production",
        "wk_time_zone": "UTC",
        "api_record_limit": 100,
        "velkora_order_source": hub.source,
        "velkora_api_user": hub.user,
        "velkora_api_key": hub.key,
    }
    if sale_settings:
        for field, model, record_name in SALE_SETTINGS:
            if field not in overrides:
                values[field] = env[model].create({"name": record_name}).id
    values.update(overrides)
    return values
