"""Step of the main job that shows the connector records and product dimensions.

On an environment of a database with velkora_connector installed, it shows a
connector, a product template with the SKUs its connectors know it by, and dimensions and a
weight written in one unit and read back in the other.
"""


def show_connector(env):
    connector = env["velkora.connector"].create(
        {"connector_name": "Velkora eBay", "connector_type": "ebay", "description": "US store"}
    )
    label = dict(connector._fields["connector_type"].selection)[connector.connector_type]
    name, key = connector.display_name, connector.connector_type
    print("Connector %r of type %s (%s)" % (name, key, label))
    return connector


def show_sku_mappings(env, connectors):
    template = env["product.template"].create(
        {
            "name": "Oak table",
            "default_code": "OAK-120",
            "sku_ids": [
                (0, 0, {"connector_id": connector.id, "connector_sku": sku})
                for connector, sku in connectors
            ],
        }
    )
    print("Template %r and its connector SKUs:" % template.name)
    for mapping in template.sku_ids:
        print(
            "  %-14s %-8s Odoo SKU %s -> connector SKU %s"
            % (
                mapping.connector_id.display_name,
                mapping.connector_type,
                mapping.template_sku,
                mapping.connector_sku,
            )
        )
    return template


def show_dimensions(env, template):
    env["ir.config_parameter"].sudo().set_param("product.weight_in_lbs", "1")
    template.write({"width_configure": 90.0, "lenth_configure": 120.0, "height": 30.0})
    template.weight_configure = 25.0
    print("Dimensions of %r, written in one unit and read back in the other:" % template.name)
    for metric, display in (
        ("lenth_configure", "length"),
        ("width_configure", "width"),
        ("height_configure", "height"),
    ):
        print("  %-6s %10.4f cm = %10.6f in" % (display, template[metric], template[display]))
    print("  weight %10.4f kg = %10.2f lb" % (template.weight_configure, template.weight))
    print("  variant weight %.2f lb" % template.product_variant_ids.weight)


def run(env):
    print("Connector records and product dimensions of velkora_connector:")
    ebay = show_connector(env)
    amazon = env["velkora.connector"].create(
        {"connector_name": "Velkora Amazon", "connector_type": "amazon"}
    )
    template = show_sku_mappings(env, [(ebay, "EB-OAK-120"), (amazon, "AMZ-B00OAK")])
    show_dimensions(env, template)
