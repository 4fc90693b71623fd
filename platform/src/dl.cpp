// implemented by the platform work
