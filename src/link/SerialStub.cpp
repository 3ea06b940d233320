namespace travo { void SerialTargetAnchor() {} }
