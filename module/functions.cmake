# The module's exported functions, in the order in which the module defines them. Each entry gives
# the function's Python name, its script, the namespace the script runs in (SHARED: the caller's
# dict itself, or the copy dict(argument) makes; FRESH: a new dict of the listed keys of the
# argument, read in that order) and the phrase of its docstring. The build embeds each script and
# generates from these entries the list from which tarvo_base.cpp defines and registers the
# functions.
tarvo_function(patch_meta_model module/patch_meta_model.py
               FRESH MetaModel
               DOC "patch_meta_model")
tarvo_function(setup_demo_fields scripts/sample/setup_demo_fields.py
               FRESH attrs models fields api
               DOC "setup demo fields")
tarvo_function(setup_demo_methods scripts/sample/setup_demo_methods.py
               FRESH attrs models fields api cls
               DOC "setup demo methods")
tarvo_function(setup_velkora_connecter scripts/connector/setup_velkora_connecter.py
               SHARED
               DOC "setup velkora connecter")
tarvo_function(setup_attachment scripts/connector/setup_attachment.py
               SHARED
               DOC "setup attachment")
tarvo_function(setup_product_methods scripts/product/setup_product_methods.py
               SHARED
               DOC "setup product methods")
tarvo_function(setup_product_sku scripts/connector/setup_product_sku.py
               SHARED
               DOC "setup product sku")
tarvo_function(setup_product_template scripts/product/setup_product_template.py
               SHARED
               DOC "setup product template")
tarvo_function(setup_product_template_methods scripts/product/setup_product_template_methods.py
               SHARED
               DOC "setup product template methods")
tarvo_function(setup_sale_order scripts/connector/setup_sale_order.py
               SHARED
               DOC "setup sale order")
tarvo_function(setup_stock_picking scripts/connector/setup_stock_picking.py
               SHARED
               DOC "setup stock picking")
tarvo_function(setup_sale_order_line scripts/connector/setup_sale_order_line.py
               SHARED
               DOC "setup sale order line")
tarvo_function(setup_multi_channel_sale scripts/channel/setup_multi_channel_sale.py
               SHARED
               DOC "setup multi channel sale")
tarvo_function(setup_multi_channel_sale_methods scripts/channel/setup_multi_channel_sale_methods.py
               SHARED
               DOC "setup multi channel sale methods")
