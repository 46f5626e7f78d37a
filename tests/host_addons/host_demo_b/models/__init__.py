from . import item
from . import line
from . import child
