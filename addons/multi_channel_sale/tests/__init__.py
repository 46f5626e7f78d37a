from . import test_order_import
from . import test_channel_operations
from . import test_sync_history
from . import test_stock_export
from . import test_order_lookup
from . import test_channel_company
