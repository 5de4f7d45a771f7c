heading "The agent announces itself with a coldStart trap"
show_trap .1.3.6.1.6.3.1.1.5.1

heading "PCI slots: board names"
walk $enterprise.1.2.13.1.1.5

heading "PCI functions: classes"
walk $enterprise.1.2.13.2.1.5
