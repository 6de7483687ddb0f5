#pragma once

// Keeps PCI devices from writing to memory behind the kernel's back: stops the drivers of those
// behind bridges (but for VGA displays), then turns bus mastering off in every bridge. Best effort.
void stub_pci_bus_master_disable();
