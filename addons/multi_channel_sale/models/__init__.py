from . import channel_sync_run
from . import multi_channel_sale
from . import channel_product_mappings
from . import channel_order_mappings
from . import channel_order_failure
from . import stock_picking
