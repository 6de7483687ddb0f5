#pragma once

// Keeps PCI devices from writing to memory while the kernel has no IOMMU set up: stops the drivers
// of the devices behind bridges, then turns bus mastering off in every bridge. Best effort.
void stub_pci_bus_master_disable();
