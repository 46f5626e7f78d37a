from . import multi_channel_sale
from . import multi_channel_sale_jobs
from . import multi_channel_sale_guards
