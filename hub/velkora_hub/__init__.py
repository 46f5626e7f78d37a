"""Local HTTPS stand-in of the Velkora hub, for tests, demos and sandboxes."""
