"""Add-on discovery and loading, and the registry."""

from . import module, registry
from .module import get_module_path, get_resource_path, load_manifest

__all__ = ["get_module_path", "get_resource_path", "load_manifest", "module", "registry"]
