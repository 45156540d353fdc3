# Act 2 of scripts/demo: the controller's queued update tasks.

setup_queued() { :; }
publish_queued() { :; }
act_taskqueue() { :; }
