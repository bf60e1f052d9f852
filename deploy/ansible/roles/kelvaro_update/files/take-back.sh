#!/bin/sh
# Runs its arguments: the command that takes the last update back
# (kelvaro-update-batch --rollback ...). The update's own step carries the
# update with Ansible's script module; a rollback carries nothing, and takes
# the same step with this instead.
exec "$@"
