namespace travo { void GuiTargetAnchor() {} }
