"""zolsim: a simulated management controller for tests and the demo.

One process serves the host channel (a SOCK_SEQPACKET socket at every
device-node path under the root) and a control interface for tests.
Feature modules of this package register themselves: every module that
defines ``register(sim)`` is imported and called at start-up, in name order.
"""
