from . import velkora_connector
from . import product_template_sku
from . import ir_attachment
from . import sale_order
from . import sale_order_line
from . import stock_picking
from . import product_template
from . import product_product
