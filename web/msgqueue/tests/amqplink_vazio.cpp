// A library that loads and exports nothing: the fetch of every amqplink
// function from it fails.
int amqplink_vazio_nada() { return 0; }
